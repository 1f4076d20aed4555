# Benchmarks, built on request only: scripts/build bench backend_bench
if(TARGET quillora_core)
  add_executable(backend_bench EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/backend_bench.cpp)
  target_compile_options(backend_bench PRIVATE ${QUILLORA_WARNINGS})
  target_include_directories(backend_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/cpp/app)
  target_link_libraries(backend_bench PRIVATE quillora_core)
endif()
