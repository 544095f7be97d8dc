# The graphics layer against hand-written OpenGL 3.3 on the same scenes (SDL_VIDEODRIVER=offscreen
# runs it without a display).
if(TARGET kelvane_platform_gl_sidebyside)
  add_executable(bench_graphics GLBenchMain.cpp)
  target_link_libraries(bench_graphics PRIVATE kelvane_build_flags kelvane_platform_gl_sidebyside)
endif()
