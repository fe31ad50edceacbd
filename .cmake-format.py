# cmake-format (Debian package cmake-format) settings for every CMakeLists.txt and *.cmake file;
# scripts/format runs it. Close to the C++ style: 100 columns, two spaces, comments left as written.
with section("parse"):
    # The project's own commands, so that their keywords group as CMake's own do.
    additional_commands = {
        "add_test_suite": {
            "pargs": 1,
            "flags": ["GUI", "OWN_MAIN"],
            "kwargs": {
                "TIMEOUT": 1,
                "SOURCES": "*",
                "LIBRARIES": "*",
                "DEFINITIONS": "*",
                "DEPENDS": "*",
                "LABELS": "*",
            },
        },
        "add_fuzz_target": {"pargs": "1+"},
    }

with section("format"):
    line_width = 100
    tab_size = 2
    dangle_parens = False
    max_subgroups_hwrap = 3
    max_pargs_hwrap = 24
    # Commands of several keyword groups read best one group a line.
    always_wrap = ["execute_process", "add_custom_command", "add_custom_target"]
    command_case = "lower"
    keyword_case = "upper"

with section("markup"):
    # Comments are prose with their own line breaks and lists; reflowing them loses those.
    enable_markup = False
