# Install rules and the Debian package. Everything installed is relocatable: the pkg-config file
# and the CMake package find the library relative to themselves, the command by its RPATH.
include(CMakePackageConfigHelpers)

install(TARGETS OrvalisEngine EXPORT OrvalisTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Runtime)
install(FILES include/OrvalisEngine.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# pkg-config: the libraries the library links privately.
set(pc_libs_private "-lGLEW -lOpenGL -lavformat -lavcodec -lavutil -lswscale -lswresample -lstdc++ -lm -pthread")
file(RELATIVE_PATH pc_prefix_from_pcdir /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" pc_prefix_from_pcdir "${pc_prefix_from_pcdir}")
configure_file(cmake/packaging/orvalis.pc.in ${CMAKE_CURRENT_BINARY_DIR}/orvalis.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/orvalis.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# CMake: find_package(Orvalis 0.1 CONFIG REQUIRED) -> Orvalis::Engine. Before 1.0 a minor
# version may change the interface, so only the same major.minor satisfies a request.
set(cmake_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Orvalis)
install(EXPORT OrvalisTargets NAMESPACE Orvalis:: DESTINATION ${cmake_package_dir})
configure_package_config_file(cmake/packaging/OrvalisConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/OrvalisConfig.cmake INSTALL_DESTINATION ${cmake_package_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/OrvalisConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/OrvalisConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/OrvalisConfigVersion.cmake
  DESTINATION ${cmake_package_dir})

if(TARGET orvalis)
  set_target_properties(orvalis PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  install(TARGETS orvalis RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  # orvalis(1) from the command's own help.
  find_program(HELP2MAN help2man)
  if(HELP2MAN)
    set(man_page ${CMAKE_CURRENT_BINARY_DIR}/man/orvalis.1)
    # Installed compressed, as Debian's manual pages are (man reads both).
    add_custom_command(OUTPUT ${man_page} ${man_page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -DORVALIS=$<TARGET_FILE:orvalis> -DHELP2MAN=${HELP2MAN} -DOUTPUT=${man_page}
              -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/packaging/ManPage.cmake
      COMMAND gzip -9nfk ${man_page}
      DEPENDS orvalis ${CMAKE_CURRENT_SOURCE_DIR}/cmake/packaging/ManPage.cmake
      COMMENT "Manual page orvalis(1) from orvalis --help")
    add_custom_target(orvalis_man ALL DEPENDS ${man_page}.gz)
    install(FILES ${man_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    message(WARNING "help2man not found: orvalis(1) is not built (scripts/install-deps installs it)")
  endif()

  # Where bash-completion looks for a command's completion (it also searches $XDG_DATA_DIRS).
  install(FILES app/completion/orvalis.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    RENAME orvalis)
endif()

# cpack -G DEB in the build folder: orvalis_<version>_<arch>.deb, installing into /usr.
set(CPACK_PACKAGE_NAME orvalis)
set(CPACK_PACKAGE_VENDOR "Orvalis")
set(CPACK_PACKAGE_CONTACT "Orvalis developers <orvalis@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "360-degree video stitching engine and its command")
set(CPACK_PACKAGE_DESCRIPTION "Stitches one video per camera of a fisheye rig into an equirectangular
panorama video on the GPU (OpenGL, or Mesa's llvmpipe without one). Contains the shared
library libOrvalisEngine with its C header, pkg-config and CMake package files, and the
orvalis command with its manual page and bash completion.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# Run-time libraries from what the binaries link; the software GL driver and the EGL vendor are
# loaded at run time (no link to see), and the command needs them on a machine without a GPU.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libegl-mesa0, libgl1-mesa-dri")
include(CPack)
