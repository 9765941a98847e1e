# Removes what `cmake --install` wrote, as listed in its manifest, then the
# folders that the removal left empty below the top of the installed tree.
#   [DESTDIR=...] cmake -DMANIFEST=build/install_manifest.txt -P dist/Uninstall.cmake
# (what the uninstall target runs).
if(NOT EXISTS "${MANIFEST}")
    message(FATAL_ERROR "No ${MANIFEST}: nothing has been installed from this build folder.")
endif()
# The manifest names the files by the prefix; with DESTDIR they were written below it.
file(STRINGS "${MANIFEST}" listed)
set(files "")
foreach(file IN LISTS listed)
    list(APPEND files "$ENV{DESTDIR}${file}")
endforeach()
if(NOT files)
    message(STATUS "The manifest lists no files.")
    return()
endif()

# True in `out` when `path` lies inside the folder `top` (texts, not patterns).
function(tw_is_below path top out)
    string(LENGTH "${top}/" length)
    string(SUBSTRING "${path}" 0 ${length} head)
    if(head STREQUAL "${top}/")
        set(${out} TRUE PARENT_SCOPE)
    else()
        set(${out} FALSE PARENT_SCOPE)
    endif()
endfunction()

# The deepest folder that holds every listed file: nothing above it is touched.
list(GET files 0 top)
get_filename_component(top "${top}" DIRECTORY)
foreach(file IN LISTS files)
    tw_is_below("${file}" "${top}" below)
    while(NOT below AND NOT top STREQUAL "/" AND NOT top STREQUAL "")
        get_filename_component(top "${top}" DIRECTORY)
        tw_is_below("${file}" "${top}" below)
    endwhile()
endforeach()

set(folders "")
foreach(file IN LISTS files)
    if(IS_SYMLINK "${file}" OR EXISTS "${file}")
        message(STATUS "Removing ${file}")
        file(REMOVE "${file}")
    endif()
    get_filename_component(folder "${file}" DIRECTORY)
    tw_is_below("${folder}" "${top}" below)
    while(below)
        list(APPEND folders "${folder}")
        get_filename_component(folder "${folder}" DIRECTORY)
        tw_is_below("${folder}" "${top}" below)
    endwhile()
endforeach()

# Deepest first, so that a folder is empty once its sub-folders are gone.
list(REMOVE_DUPLICATES folders)
list(SORT folders ORDER DESCENDING)
foreach(folder IN LISTS folders)
    file(GLOB left "${folder}/*" "${folder}/.*")
    if(IS_DIRECTORY "${folder}" AND NOT left)
        file(REMOVE_RECURSE "${folder}")
    endif()
endforeach()
