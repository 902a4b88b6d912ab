# The project's warnings, as a target of their own. Every target the project
# defines links it (idstools_apply_warnings, called once at the end of the top
# level), so a target added later gets them without a line of its own.
# Warnings stay warnings in a user's build; CMAKE_COMPILE_WARNING_AS_ERROR
# (on in the ci preset) makes them errors.
add_library(idstools_warnings INTERFACE)
target_compile_options(idstools_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wshadow -Wconversion>)

# Links idstools_warnings into every compiled target defined in DIR and the
# directories below it.
function(idstools_apply_warnings dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      target_link_libraries(${target} PRIVATE idstools_warnings)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    idstools_apply_warnings(${subdir})
  endforeach()
endfunction()
