# The resumable download routine: portable, tested natively with a scripted transport.
add_library(updater_download STATIC ${CMAKE_CURRENT_SOURCE_DIR}/download.cpp)
target_link_libraries(updater_download PUBLIC vx_shared)
vexora_target_settings(updater_download)
