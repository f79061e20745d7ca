# --- realtime: a bounded fuzz run under AddressSanitizer and UBSan ---------------------------
# The network-facing parsers compiled again with sanitizers; `make test` runs a short, seeded pass
# and bench/localcloud-fuzz.sh a long one with the same binary.
set(LOCALCLOUD_FUZZ_SOURCES
  src/realtime/phoenix.cpp src/realtime/channel_registry.cpp src/realtime/memberships.cpp src/http/http_types.cpp src/rest/rest_request.cpp
  src/rest/json_spans.cpp src/core/identity.cpp src/core/jwt.cpp src/core/settings.cpp src/core/json_limits.cpp
  tests/fuzz_requests.cpp)
list(TRANSFORM LOCALCLOUD_FUZZ_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
set(LOCALCLOUD_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

add_executable(localcloud_fuzz ${LOCALCLOUD_FUZZ_SOURCES})
target_include_directories(localcloud_fuzz PRIVATE src/core src/http src/rest src/realtime)
target_link_libraries(localcloud_fuzz PRIVATE
  Boost::headers Boost::url OpenSSL::Crypto PostgreSQL::PostgreSQL nlohmann_json::nlohmann_json tl::expected cpp-jwt::cpp-jwt)
target_compile_definitions(localcloud_fuzz PRIVATE BOOST_ASIO_NO_DEPRECATED)
target_compile_options(localcloud_fuzz PRIVATE ${KINLOOM_WARNINGS} ${LOCALCLOUD_SANITIZERS} -O1 -g)
target_link_options(localcloud_fuzz PRIVATE ${LOCALCLOUD_SANITIZERS})

add_test(NAME localcloud_fuzz COMMAND localcloud_fuzz --iterations 200000 --seconds 25)
set_tests_properties(localcloud_fuzz PROPERTIES TIMEOUT 120
  ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1")
