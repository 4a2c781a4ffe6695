# Folder of the real DICOM test files that Debian's python3-pydicom installs.
# Asked of the system's python3 (the package lands in its dist-packages).
set(PYDICOM_DATA_DIR "" CACHE PATH "Folder of pydicom's DICOM test files")
if(NOT PYDICOM_DATA_DIR)
  foreach(py /usr/bin/python3 python3)
    execute_process(
      COMMAND ${py} -c "import os, pydicom; print(os.path.join(os.path.dirname(pydicom.__file__), 'data'))"
      OUTPUT_VARIABLE _pydicom_data OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE _pydicom_rc ERROR_QUIET)
    if(_pydicom_rc EQUAL 0 AND IS_DIRECTORY "${_pydicom_data}")
      set(PYDICOM_DATA_DIR "${_pydicom_data}" CACHE PATH "Folder of pydicom's DICOM test files" FORCE)
      break()
    endif()
  endforeach()
endif()
if(PYDICOM_DATA_DIR)
  message(STATUS "pydicom test files: ${PYDICOM_DATA_DIR}")
else()
  message(WARNING "pydicom test files not found; tests that need them will be skipped")
endif()
