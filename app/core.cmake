# Included from the top level before the other folders: the program-wide state.
add_library(qv_appcore STATIC ${CMAKE_SOURCE_DIR}/app/ProgramState.cpp)
