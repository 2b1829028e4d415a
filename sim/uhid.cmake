# The simulated Вирлок-18 on the real kernel HID stack, through /dev/uhid.
add_subdirectory(${CMAKE_CURRENT_SOURCE_DIR}/uhid)
