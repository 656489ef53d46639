# The real window's smoke test: its own binary, the only test that links SDL.
add_executable(test_sdl_window ${CMAKE_CURRENT_LIST_DIR}/sdl_smoke_test.cpp)
target_link_libraries(test_sdl_window PRIVATE korvale_screen korvale_window GTest::gtest GTest::gtest_main)
# Skips itself when no display is there.
add_test(NAME sdl_window COMMAND test_sdl_window)
find_program(KORVALE_XVFB_RUN xvfb-run)
if(KORVALE_XVFB_RUN)
  add_test(NAME sdl_window_xvfb
           COMMAND ${KORVALE_XVFB_RUN} -a -s "-screen 0 1600x1200x24" $<TARGET_FILE:test_sdl_window>)
  # LABELS window: the system's X and SDL libraries are not built for the sanitizer pass.
  # The virtual display has no GPU: the window must not draw through a software OpenGL.
  set_tests_properties(sdl_window_xvfb PROPERTIES ENVIRONMENT "SDL_AUDIODRIVER=dummy;KORVALE_NO_GPU=1" TIMEOUT 120
                                                  LABELS window)
endif()
# The choice of the window's scale: a pure function, no display needed.
add_executable(test_window_scale ${CMAKE_CURRENT_LIST_DIR}/window_scale_test.cpp)
target_include_directories(test_window_scale PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(test_window_scale PRIVATE korvale_window GTest::gtest GTest::gtest_main)
gtest_discover_tests(test_window_scale DISCOVERY_TIMEOUT 60)
