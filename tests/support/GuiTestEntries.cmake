# Writes the CTest entries of one desktop test program, run after each build
# of the program (cmake -P). Each entry runs a part of the program in an X
# session of its own, so that a long program runs in parallel pieces and a
# failure reruns a small part.
#   EXE      the test program
#   OUT      the file of add_test calls to write
#   NAME     the entry's name, or the entries' prefix: NAME.Suite or
#            NAME.Suite.Case
#   SPLIT    PROGRAM: one entry; SUITE: an entry per test suite; CASE: an
#            entry per test case
#   SESSION  the session command before the program, items joined by "|"
#   ENV      the entries' environment, items joined by "|"
#   TIMEOUT  seconds, for each entry
#   LISTER   what runs the program to list its tests (a cross build's
#            emulator), items joined by "|"; empty, the program runs itself
#
# The program lists its tests without a display (tests/support/qt_gtest_main).

string(REPLACE "|" ";" lister "${LISTER}")
execute_process(COMMAND ${lister} "${EXE}" --gtest_list_tests
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${rc}): ${err}")
endif()

string(REPLACE "|" ";" session "${SESSION}")
string(REPLACE "|" ";" env "${ENV}")

# The listing: "Suite." lines, each followed by its cases indented by two
# spaces; parameterised ones carry a "# GetParam() = ..." comment.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(parts)
set(suite)
foreach(line IN LISTS lines)
  string(REGEX REPLACE " *#.*" "" line "${line}")
  if(line MATCHES "^([^ ]+)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    if(NOT SPLIT STREQUAL "CASE")
      list(APPEND parts "${suite}")
    endif()
  elseif(line MATCHES "^  ([^ ]+)$" AND SPLIT STREQUAL "CASE")
    list(APPEND parts "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()
if(NOT parts)
  message(FATAL_ERROR "${EXE} lists no tests")
endif()

if(SPLIT STREQUAL "PROGRAM")
  set(parts all)
endif()
set(args)
foreach(a IN LISTS session)
  string(APPEND args " [==[${a}]==]")
endforeach()
set(script "")
foreach(part IN LISTS parts)
  if(SPLIT STREQUAL "PROGRAM")
    set(entry "${NAME}")
    set(filter "")
  elseif(SPLIT STREQUAL "SUITE")
    set(entry "${NAME}.${part}")
    set(filter " [==[--gtest_filter=${part}.*]==]")
  else()
    set(entry "${NAME}.${part}")
    set(filter " [==[--gtest_filter=${part}]==]")
  endif()
  string(APPEND script
    "add_test([==[${entry}]==]${args} [==[${EXE}]==]${filter})\n"
    "set_tests_properties([==[${entry}]==] PROPERTIES TIMEOUT ${TIMEOUT} LABELS gui"
    " PROCESSORS 2")
  if(env)
    string(APPEND script " ENVIRONMENT [==[${env}]==]")
  endif()
  # A case that starts an X server of its own and kills it under the program
  # runs alone: beside dozens of other servers starting and stopping, its
  # server was seen to be unreachable for the program it had just started.
  if(part MATCHES "XServerIsKilled")
    string(APPEND script " RUN_SERIAL TRUE")
  endif()
  string(APPEND script ")\n")
endforeach()
file(WRITE "${OUT}" "${script}")
