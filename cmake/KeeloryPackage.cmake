# The Debian package of the installed layout (KeeloryInstall.cmake), made by
# CPack's DEB generator: `cpack -G DEB` in a build folder, or scripts/package.
set(KEELORY_PACKAGE_CONTACT "Keelory AI maintainers <maintainers@keelory.example>"
    CACHE STRING "Maintainer of the Debian package (name <address>)")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME keelory-ai-desktop)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Keelory AI")
set(CPACK_PACKAGE_CONTACT "${KEELORY_PACKAGE_CONTACT}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# keelory-ai-desktop_<version>_amd64.deb
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The package's description: the summary line, then the body (CPack indents it).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "manuals, maintenance and service logs of a vessel
Keelory AI keeps a vessel's manuals, maintenance records and service logs.
It drafts maintenance tasks from uploaded manuals for review, pre-fills
maintenance records from invoices, shows due tasks on a checklist and a
calendar, and answers questions about the vessel from the owner's own
documents. It works offline against a local server on the same machine.")
# Libraries come from the binaries themselves.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Not linked: the recogniser's English data, without which scanned pages stay
# unread, WordNet's data files, which the server reads for the synonyms of
# questions' words (without them it answers with its own tables alone), and
# xdg-open, which hands links and unviewable documents to the desktop's own
# applications.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "tesseract-ocr-eng, wordnet-base, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
