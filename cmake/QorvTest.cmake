include(GoogleTest)

# Fixed environment for every test: Polish numbers and dates come out the same everywhere.
set(QORV_TEST_ENV
  "LC_ALL=C.UTF-8" "TZ=Europe/Warsaw" "QORV_LOG_STYLE=never"
  "FIXTURE_DIR=${CMAKE_BINARY_DIR}/fixtures"
  "ENGINE_LIB_DIR=${QORV_ENGINE_DIR}"
  "SILERO_VAD_MODEL=${QORV_THIRD_PARTY}/silero-vad/weights/silero_vad.onnx"
  "QORV_VOICE_EXE=$<TARGET_FILE:qorv-voice>"
  "QORV_SOURCE_DIR=${PROJECT_SOURCE_DIR}")

# qorv_add_test(name SOURCES a.cpp ... [LIBS lib ...] [ENGINE] [QML] [ENV k=v ...])
#   ENGINE: needs the fixture models written by the engine_fixtures step.
#   QML:    runs on Qt's offscreen platform.
# X11 tests use the DISPLAY of the Xvfb that scripts/test starts.
function(qorv_add_test name)
  cmake_parse_arguments(T "ENGINE;QML" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  set(env ${QORV_TEST_ENV} ${T_ENV})
  if(T_QML)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 600)
  if(T_ENGINE)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED engine_models)
  endif()
endfunction()
