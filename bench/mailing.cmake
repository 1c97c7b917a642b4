# The mailing writer benchmark (bash bench/mailing.sh).
add_executable(bench_mailing bench_mailing.cpp)
target_link_libraries(bench_mailing PRIVATE tlvxops)
