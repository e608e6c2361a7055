# SPDX-License-Identifier: AGPL-3.0-or-later
# Installs what a user runs, in the layout of a Linux system (tools/package.sh installs with
# the prefix /usr): the bundles where hosts look for system-wide VST3, LV2 and CLAP plug-ins,
# the renderer, its manual page, the README and the manual it links to (docs/, with its
# pictures). Nothing from the tests.
# The whole bundles as JUCE lays them out (the VST3's module and its moduleinfo.json, the
# LV2's module and its Turtle files).
install(DIRECTORY "${OSMIRA_VST3_BUNDLE}" DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS)
install(DIRECTORY "${OSMIRA_LV2_BUNDLE}" DESTINATION lib/lv2 USE_SOURCE_PERMISSIONS)
# The CLAP is one file.
install(TARGETS OsmiraReverseEffect_CLAP LIBRARY DESTINATION lib/clap)
install(TARGETS osmira_render_installed RUNTIME DESTINATION bin)
install(FILES render/osmira-render.1 DESTINATION share/man/man1)
install(FILES README.md DESTINATION share/doc/osmira-reverse-effect)
install(DIRECTORY docs DESTINATION share/doc/osmira-reverse-effect FILES_MATCHING PATTERN "*.md" PATTERN "*.png")
