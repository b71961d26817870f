# The plug-in bundle, laid out as hosts and the framework expect it:
#   Wavendrift.vst/Contents/Info.plist
#   Wavendrift.vst/Contents/<arch>-linux/Wavendrift.so   (exports only the entry functions)
#   Wavendrift.vst/Contents/<arch>-linux/d1audiounit.services
#   Wavendrift.vst/Contents/Resources/
set(D1_BUNDLE_NAME Wavendrift)
set(D1_BUNDLE_IDENTIFIER com.pelmora.Wavendrift)
set(D1_BUNDLE_DIR ${CMAKE_BINARY_DIR}/${D1_BUNDLE_NAME}.vst)
set(D1_BUNDLE_ARCH_DIR ${D1_BUNDLE_DIR}/Contents/${CMAKE_SYSTEM_PROCESSOR}-linux)
set(D1_BUNDLE_EXPORTS ${CMAKE_CURRENT_LIST_DIR}/exports.map)

# d1audiounit.services, the Audio Unit host-services library (component registry, CF
# values, class registry), beside the executable: one copy per process, opened by the
# executable's AU entries by its path. An ELF shared object whose SONAME is
# libd1audiounit.so.1, but whose file name holds no ".so" at all: VST hosts try every
# *.so in their folders and Qt-based hosts every *.so.N, and neither may take it for a
# plug-in. Exports only its C interface.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
list(TRANSFORM D1_AUDIOUNIT_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/source/ OUTPUT_VARIABLE audioUnitSources)
set(D1_AUDIOUNIT_EXPORTS ${PROJECT_SOURCE_DIR}/source/platform/audiounit/exports.map)
add_library(d1audiounit SHARED ${audioUnitSources})
target_include_directories(d1audiounit PUBLIC ${PROJECT_SOURCE_DIR}/source)
target_link_libraries(d1audiounit PRIVATE d1_foundation PkgConfig::PUGIXML)
target_link_options(d1audiounit PRIVATE
    -Wl,--version-script=${D1_AUDIOUNIT_EXPORTS} -Wl,--exclude-libs,ALL -Wl,-z,nodelete)
# Undefined symbols fail the link, except under clang's sanitizers, whose runtime
# only the executable carries.
if(NOT (CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND (D1_SANITIZE OR D1_SANITIZE_THREAD)))
    target_link_options(d1audiounit PRIVATE -Wl,-z,defs)
endif()
# A bundle built before the library took its present name still holds an old file,
# which hosts would try as a plug-in.
file(REMOVE ${D1_BUNDLE_ARCH_DIR}/libd1audiounit.so ${D1_BUNDLE_ARCH_DIR}/libd1audiounit.so.1)
set(D1_AUDIOUNIT_SONAME libd1audiounit.so.1)
set_target_properties(d1audiounit PROPERTIES
    PREFIX ""
    SUFFIX ".services"
    NO_SONAME ON
    LIBRARY_OUTPUT_DIRECTORY $<1:${D1_BUNDLE_ARCH_DIR}>
    LINK_DEPENDS ${D1_AUDIOUNIT_EXPORTS})
target_link_options(d1audiounit PRIVATE -Wl,-soname,${D1_AUDIOUNIT_SONAME})
# Programs of the build tree linked with the library (tests, benchmarks, fuzzers) name it
# by its SONAME, which the dynamic loader looks for as a file: a link of that name, outside
# the bundle, leads to the bundle's file.
set(D1_AUDIOUNIT_LINK_DIR ${CMAKE_BINARY_DIR}/hostservices)
file(MAKE_DIRECTORY ${D1_AUDIOUNIT_LINK_DIR})
add_custom_command(TARGET d1audiounit POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:d1audiounit> ${D1_AUDIOUNIT_LINK_DIR}/${D1_AUDIOUNIT_SONAME}
    VERBATIM)
target_link_options(d1audiounit INTERFACE -Wl,-rpath,${D1_AUDIOUNIT_LINK_DIR})

# The VST 2 entries and, beside them, the Audio Unit entries of the wrapper, which
# hosts the module's own VST 2 side.
list(TRANSFORM D1_VST2_ENTRY_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/source/ OUTPUT_VARIABLE entrySources)
list(TRANSFORM D1_TANDEM_ENTRY_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/source/ OUTPUT_VARIABLE tandemEntrySources)
add_library(wavendrift_vst MODULE ${entrySources} ${tandemEntrySources})
target_include_directories(wavendrift_vst PRIVATE ${PROJECT_SOURCE_DIR}/source)
# The widget layer runs the framework's start-up and shutdown for the entry.
target_link_libraries(wavendrift_vst PRIVATE d1_tandem d1_effect d1_gui d1_plugin d1_platform d1_foundation)
# Every symbol but the entry functions stays private (two plug-ins built on this
# framework in one host share nothing).
target_link_options(wavendrift_vst PRIVATE
    -Wl,--version-script=${D1_BUNDLE_EXPORTS} -Wl,--exclude-libs,ALL
    # Never unmapped by a host's dlclose: Mesa's threads may still run code of the module.
    -Wl,-z,nodelete)
# A symbol left undefined fails the link instead of the host's dlopen, except under
# clang's sanitizers, whose runtime (and the fuzzers' coverage callbacks) only the
# executable carries.
if(NOT (CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND (D1_SANITIZE OR D1_SANITIZE_THREAD)))
    target_link_options(wavendrift_vst PRIVATE -Wl,-z,defs)
endif()
# The host-services library is not linked (a lone Wavendrift.so loads as a VST 2); the
# AU entries open it beside the module at run time. Built before the module, so a
# bundle is always complete.
add_dependencies(wavendrift_vst d1audiounit)
set_target_properties(wavendrift_vst PROPERTIES
    OUTPUT_NAME ${D1_BUNDLE_NAME}
    PREFIX ""
    SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY $<1:${D1_BUNDLE_ARCH_DIR}>
    LINK_DEPENDS ${D1_BUNDLE_EXPORTS})

configure_file(${CMAKE_CURRENT_LIST_DIR}/Info.plist.in ${D1_BUNDLE_DIR}/Contents/Info.plist @ONLY)
file(MAKE_DIRECTORY ${D1_BUNDLE_DIR}/Contents/Resources)

# The editor's pictures, drawn at build time by our generator (tools/picturegen),
# the same bytes on every build.
set(D1_BUNDLE_RESOURCES_DIR ${D1_BUNDLE_DIR}/Contents/Resources)
set(D1_BUNDLE_PICTURES)
foreach(picture background.png background2.png knobAnim.png switchON.png switchOFF.png diagonal-resize-cursor.png)
    list(APPEND D1_BUNDLE_PICTURES ${D1_BUNDLE_RESOURCES_DIR}/${picture})
endforeach()
add_custom_command(OUTPUT ${D1_BUNDLE_PICTURES}
    COMMAND wavendrift-picturegen ${D1_BUNDLE_RESOURCES_DIR}
    DEPENDS wavendrift-picturegen
    COMMENT "Drawing the editor's pictures"
    VERBATIM)
add_custom_target(wavendrift_pictures DEPENDS ${D1_BUNDLE_PICTURES})
add_dependencies(wavendrift_vst wavendrift_pictures)
