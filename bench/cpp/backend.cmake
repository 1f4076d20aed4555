# Benchmarks, built on request only: scripts/build bench backend_bench
if(TARGET quillora_core)
  add_executable(backend_bench EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/backend_bench.cpp)
  target_compile_options(backend_bench PRIVATE ${QUILLORA_WARNINGS})
  target_include_directories(backend_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/cpp/app)
  target_link_libraries(backend_bench PRIVATE quillora_core)
endif()

# The save path driven from scripts/kill-saves and scripts/full-disk-saves, and its cost:
#   cmake --build build/release --target save_tool
if(TARGET quillora_core)
  add_executable(save_tool EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/save_tool.cpp)
  target_compile_options(save_tool PRIVATE ${QUILLORA_WARNINGS})
  target_link_libraries(save_tool PRIVATE quillora_core)
endif()
