# The layers as build targets. The source tree is on no include path: each target that owns
# folders gets an include root in the build tree holding a link to each of its folders, and
# exports it only to the targets that link it. So `#include "machine/gf1.h"` is found by a file
# whose target links qex_machine, and by no other: an include against the layers fails to build.

# qex_include_root(TARGET SCOPE FOLDER...): links each FOLDER (relative to the source tree, such
# as machine or host/files) into TARGET's include root, on TARGET's include path with SCOPE.
function(qex_include_root target scope)
  set(root ${CMAKE_BINARY_DIR}/include/${target}-${scope})
  foreach(folder ${ARGN})
    qex_link_into_root(${root} ${folder})
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()

# qex_include_root_files(TARGET SCOPE FOLDER): as qex_include_root, for the headers directly in
# FOLDER only (not its subfolders, which belong to other targets). A header added later is
# linked at the next build, as the glob re-runs.
function(qex_include_root_files target scope folder)
  set(root ${CMAKE_BINARY_DIR}/include/${target}-${scope})
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${folder}/*.h)
  foreach(header ${headers})
    qex_link_into_root(${root} ${header})
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()

function(qex_link_into_root root path)
  get_filename_component(parent ${root}/${path} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(IS_SYMLINK ${root}/${path})
    file(REMOVE ${root}/${path})
  endif()
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${path} ${root}/${path} SYMBOLIC)
endfunction()

# qex_sources(VAR FOLDER...): the C++ sources directly in each FOLDER, found again at each build
# so that a new source file needs no edit here.
function(qex_sources var)
  set(globs)
  foreach(folder ${ARGN})
    list(APPEND globs ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${globs})
  set(${var} ${sources} PARENT_SCOPE)
endfunction()
