# Run by ctest in every test folder, after the tests discovered there: gives
# the tests that need more than the build a label saying what, so that a
# build without it can leave them out (debian/rules runs
# ctest -LE 'display|server|wine'; the test command runs them all).
#   server   the PostgreSQL test cluster that the test command starts
#   display  an X display with a window manager and the accessibility bus
#            (the end-to-end tests, labelled where they are added)
#   wine     Wine (Rovex.dll; its tests run from tests/com/run-wine-tests.sh)
set(gatebook_needs_server
    "/PostgreSQL( |$)" # each store and window test's PostgreSQL instance
    "^PostgresConnection\\."
    "^Startup\\.ServerFailuresUseTheProgramsOwnWords$"
    "^ServerRefusal\\.RealServerLimitsAndPrivileges$"
    "^Gatebookctl\\.InitDbRacesToCreateTheDatabase$")
get_cmake_property(gatebook_variables VARIABLES)
foreach(list IN LISTS gatebook_variables)
  if(NOT list MATCHES "_TESTS$") # the lists gtest_discover_tests makes
    continue()
  endif()
  foreach(test IN LISTS ${list})
    foreach(pattern IN LISTS gatebook_needs_server)
      if(test MATCHES "${pattern}")
        set_tests_properties("${test}" PROPERTIES LABELS server)
        break()
      endif()
    endforeach()
  endforeach()
endforeach()
