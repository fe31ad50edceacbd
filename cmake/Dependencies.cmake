# Every library of the stack, as imported targets.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network Test)
find_package(CURL 7.55 REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(JPEG REQUIRED)
find_package(GIF 5 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-16)
# The bell requests of the window go out on the toolkit's own X11 connection.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
include(GoogleTest)
set(CMAKE_AUTOMOC ON)
