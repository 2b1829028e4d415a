add_library(virlok_process INTERFACE)
