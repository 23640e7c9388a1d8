# Runs in CPack between staging and packing. CPack packs the staged folders with the modes they
# got on disk, which a strict umask (077) leaves closed to everyone but root: every folder of
# the package opens to all, as dpkg expects.
# The add-on's links lead back into the staged tree: not followed.
cmake_policy(SET CMP0009 NEW)
file(GLOB_RECURSE folders LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}")
    file(CHMOD "${folder}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
         GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
