# Benchmark programs of the library, built on request only (the bench preset; see bench/peers/views.sh):
#   views_bench   times the JSON and YAML views on one file
# They go to build/<preset>/bench/.
add_executable(views_bench EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/views_bench.cpp)
target_compile_options(views_bench PRIVATE ${QUILLORA_WARNINGS})
target_include_directories(views_bench PRIVATE ${PROJECT_SOURCE_DIR}/sablet-core/src/lib)
target_link_libraries(views_bench PRIVATE sablet_core)
set_target_properties(views_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
