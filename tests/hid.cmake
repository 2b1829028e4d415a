# Input reports handed from the HID reader threads to the event thread, on the simulated bus
# and on the hidapi backend over its stand-in; the ThreadSanitizer build runs these.
if(NOT WIN32)
    virlok_add_test(reader_thread_test QT
        SOURCES reader_thread_test.cpp
        LIBS virlok_hid virlok_hid_sim virlok_hid_system_on_standin
        LABELS threads)
endif()

virlok_add_test(hid_controller_test QT
    SOURCES hid_controller_test.cpp
    LIBS virlok_hid virlok_hid_sim)
