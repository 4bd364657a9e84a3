# RecoverySources.cmake - the tool's files that recover a recording and write it out safely,
# with the few they call: part of the tool, and built into the recover fuzz target as well.
set(velmar_recovery_dir ${CMAKE_CURRENT_LIST_DIR})
set(VELMAR_TOOL_RECOVERY_SOURCES
  ${velmar_recovery_dir}/CAtomicOutputFile.cpp
  ${velmar_recovery_dir}/CRecordingSurvey.cpp
  ${velmar_recovery_dir}/ErrorText.cpp
  ${velmar_recovery_dir}/FrameRate.cpp
  ${velmar_recovery_dir}/IndexCheck.cpp
  ${velmar_recovery_dir}/RecordingOutput.cpp
  ${velmar_recovery_dir}/RecoveryWriter.cpp
  ${velmar_recovery_dir}/TextEscape.cpp
)
if(WIN32)
  list(APPEND VELMAR_TOOL_RECOVERY_SOURCES ${velmar_recovery_dir}/AtomicOutputWin32.cpp
                                           ${velmar_recovery_dir}/NativePathWin32.cpp)
else()
  list(APPEND VELMAR_TOOL_RECOVERY_SOURCES ${velmar_recovery_dir}/AtomicOutputPosix.cpp
                                           ${velmar_recovery_dir}/NativePathPosix.cpp)
endif()
