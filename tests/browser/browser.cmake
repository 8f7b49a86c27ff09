# The HTML report in a real headless Chromium (browser/report_test.js),
# driven by puppeteer-core from npm: browser_npm_ci installs it into the
# build's tests/browser from the committed package.json and
# package-lock.json, then html_report_browser runs.  Without node and npm
# (Debian: nodejs) the tests are skipped with a message; without Chromium
# (Debian: chromium) or the shared corpus, html_report_browser skips itself.
find_program(KORVEL_NODE node)
find_program(KORVEL_NPM npm)
if(NOT KORVEL_NODE OR NOT KORVEL_NPM)
  add_test(NAME browser_tests_skipped COMMAND ${CMAKE_COMMAND} -E echo
    "browser tests skipped: node or npm not found (Debian: nodejs)")
  set_tests_properties(browser_tests_skipped PROPERTIES LABELS browser SKIP_REGULAR_EXPRESSION "skipped")
  return()
endif()
set(browser_dir ${CMAKE_CURRENT_BINARY_DIR}/browser)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/browser/package.json ${browser_dir}/package.json COPYONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/browser/package-lock.json ${browser_dir}/package-lock.json COPYONLY)
add_test(NAME browser_npm_ci
  COMMAND ${CMAKE_COMMAND} -DNPM=${KORVEL_NPM} -DDIR=${browser_dir} -P ${CMAKE_CURRENT_SOURCE_DIR}/browser/npm-ci.cmake)
set_tests_properties(browser_npm_ci PROPERTIES LABELS browser FIXTURES_SETUP browser_packages TIMEOUT 600)
add_test(NAME html_report_browser
  COMMAND ${KORVEL_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/browser/report_test.js
    --korvel $<TARGET_FILE:korvel>
    --corpus ${KORVEL_SHARED_DIR}/corpus/obj
    --work ${browser_dir}/work
    --screenshot ${PROJECT_BINARY_DIR}/Testing/html-report.png)
set_tests_properties(html_report_browser PROPERTIES LABELS browser FIXTURES_REQUIRED browser_packages
  SKIP_RETURN_CODE 77 TIMEOUT 300
  ENVIRONMENT "NODE_PATH=${browser_dir}/node_modules;ASAN_OPTIONS=detect_leaks=1:abort_on_error=1")
