# The Debian package (cpack -G DEB). The Qt libraries come from dpkg-shlibdeps; the plug-ins,
# fonts and translations the program loads at run time are named here. The menu entry, file
# types and icons are registered by the dpkg triggers of desktop-file-utils, shared-mime-info
# and hicolor-icon-theme, so the package needs no scripts of its own.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumarel)
set(CPACK_PACKAGE_VENDOR Lumarel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Lumarel房屋安全鉴定管理系统 (house safety appraisal reports)")
set(CPACK_PACKAGE_DESCRIPTION "按年份保存房屋安全鉴定报告数据库（*.had），逐份编辑鉴定报告，\
按房屋构件计算危险性等级（A–D 级），打印封面和鉴定报告表，使用报告模板（*.Btp）。")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Lumarel <support@lumarel.cn>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6sql6-sqlite, libqt6sql6-psql, qt6-qpa-plugins, qt6-translations-l10n, fonts-noto-cjk, fonts-liberation2")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-image-formats-plugins, shared-mime-info, desktop-file-utils, hicolor-icon-theme, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups, adwaita-icon-theme, qt6-wayland")
include(CPack)
