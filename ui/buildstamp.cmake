# Writes the build date and time (UTC) into OUT, only when they changed. Run when a
# source of the program changed.
string(TIMESTAMP day "%Y/%m/%d" UTC)
string(TIMESTAMP clock "%H:%M:%S" UTC)
set(text "// Generated at build time.\nextern const char pivotrixBuildDate[] = \"${day}\";\nextern const char pivotrixBuildTime[] = \"${clock}\";\n")
if(EXISTS "${OUT}")
    file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL text)
    file(WRITE "${OUT}" "${text}")
endif()
