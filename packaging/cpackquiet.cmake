# Read by cpack before it makes the packages (CPACK_PROJECT_CONFIG_FILE).
set(CMAKE_SUPPRESS_DEVELOPER_WARNINGS ON)
