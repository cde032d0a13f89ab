# The Python module (python/): installed into a virtual environment and
# tested with pytest, where Debian's Python has what that needs
# (python3-dev python3-venv python3-setuptools python3-wheel python3-pytest).
# Where something is missing the test is there and skips, saying what.
# Native builds only: the module is built by pip, with the library's own
# plain build, whatever this build's sanitizer or cross compiler.
if(WIN32 OR CMAKE_CROSSCOMPILING OR OMBRISK_SANITIZE OR OMBRISK_TSAN)
  return()
endif()

# Debian's interpreter, not whichever python3 comes first on the PATH.
find_program(OMBRISK_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
set(python_missing "")
if(NOT OMBRISK_PYTHON)
  set(python_missing "python3 (/usr/bin/python3)")
else()
  execute_process(
    COMMAND ${OMBRISK_PYTHON} -c [=[
import importlib.util, os, sysconfig
need = {"ensurepip": "python3-venv", "setuptools": "python3-setuptools", "wheel": "python3-wheel", "pytest": "python3-pytest"}
missing = [pkg for mod, pkg in need.items() if importlib.util.find_spec(mod) is None]
if not os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h")):
    missing.insert(0, "python3-dev")
print(" ".join(missing), end="")
]=]
    OUTPUT_VARIABLE python_missing RESULT_VARIABLE python_rc)
  if(NOT python_rc EQUAL 0)
    set(python_missing "a working ${OMBRISK_PYTHON}")
  endif()
endif()

if(python_missing)
  message(STATUS "Python module's tests skipped: not installed: ${python_missing}")
  add_test(NAME PythonModule
    COMMAND ${CMAKE_COMMAND} -E echo "skipped: the Python module's tests need what is not installed: ${python_missing}")
  set_tests_properties(PythonModule PROPERTIES SKIP_REGULAR_EXPRESSION "skipped:")
  return()
endif()

add_test(NAME PythonModule
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/python_module.sh ${OMBRISK_PYTHON} ${PROJECT_SOURCE_DIR}
          ${CMAKE_CURRENT_BINARY_DIR}/python-venv $<TARGET_FILE:ombrisk-pack> $<TARGET_FILE:ombrisk-unpack>)
# pip builds in python/build of the source tree: one build at a time.
set_tests_properties(PythonModule PROPERTIES TIMEOUT 900 RESOURCE_LOCK python-source
  ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1")
