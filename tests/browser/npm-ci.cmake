# Installs the browser tests' npm packages (package.json, pinned by
# package-lock.json) into DIR, the build's copy of this folder, with
# `npm ci`, unless the lock's packages are there already:
#
#   cmake -DNPM=npm -DDIR=build/tests/browser -P npm-ci.cmake
#
# Run by CTest as the fixture of the browser tests.  --ignore-scripts: no
# package runs code at install (puppeteer-core downloads no browser).
cmake_minimum_required(VERSION 3.20)
set(stamp ${DIR}/node_modules/.korvel-lock-sha256)
file(SHA256 ${DIR}/package-lock.json want)
if(EXISTS ${stamp})
  file(READ ${stamp} have)
  if(have STREQUAL want)
    message(STATUS "npm packages up to date in ${DIR}")
    return()
  endif()
endif()
execute_process(COMMAND ${NPM} ci --ignore-scripts --no-audit --no-fund
                WORKING_DIRECTORY ${DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "npm ci failed in ${DIR} (${rc})")
endif()
file(WRITE ${stamp} ${want})
