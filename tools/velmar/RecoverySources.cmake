# RecoverySources.cmake - the tool's files that recover a recording and write it out safely,
# with the few they call: part of the tool, and built into the recover fuzz target as well.
set(velmar_recovery_dir ${CMAKE_CURRENT_LIST_DIR})
set(VELMAR_TOOL_RECOVERY_SOURCES
  ${velmar_recovery_dir}/files/CAtomicOutputFile.cpp
  ${velmar_recovery_dir}/recovery/CRecordingSurvey.cpp
  ${velmar_recovery_dir}/recovery/ErrorText.cpp
  ${velmar_recovery_dir}/time/PictureRate.cpp
  ${velmar_recovery_dir}/recovery/IndexCheck.cpp
  ${velmar_recovery_dir}/files/RecordingOutput.cpp
  ${velmar_recovery_dir}/recovery/RecoveryWriter.cpp
  ${velmar_recovery_dir}/output/TextEscape.cpp
)
if(WIN32)
  list(APPEND VELMAR_TOOL_RECOVERY_SOURCES ${velmar_recovery_dir}/platform/win32/AtomicOutputWin32.cpp
                                           ${velmar_recovery_dir}/platform/win32/NativePathWin32.cpp)
else()
  list(APPEND VELMAR_TOOL_RECOVERY_SOURCES ${velmar_recovery_dir}/platform/posix/AtomicOutputPosix.cpp
                                           ${velmar_recovery_dir}/platform/posix/NativePathPosix.cpp)
endif()
