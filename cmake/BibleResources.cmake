# The Bible translations that ship in the resources folder beside the program
# (build/resources/bible/{id}.json). "web.json", the World English Bible, is made from
# Debian's sword-text-web by tools/bible/make_web_bible.mjs through mod2imp (libsword-utils),
# both installed by scripts/setup; nothing is fetched. It is made again only when the script
# or the module changes.
find_program(QUILLORA_NODE node)
find_program(QUILLORA_MOD2IMP mod2imp)
set(QUILLORA_SWORD_WEB_CONF /usr/share/sword/mods.d/engWEB2015eb.conf)
if(NOT QUILLORA_NODE OR NOT QUILLORA_MOD2IMP OR NOT EXISTS ${QUILLORA_SWORD_WEB_CONF})
  message(FATAL_ERROR "The World English Bible cannot be made (node, mod2imp or sword-text-web is missing): run scripts/setup")
endif()
set(QUILLORA_BIBLE_WEB ${PROJECT_BINARY_DIR}/resources/bible/web.json)
add_custom_command(
  OUTPUT ${QUILLORA_BIBLE_WEB}
  COMMAND ${QUILLORA_NODE} ${PROJECT_SOURCE_DIR}/tools/bible/make_web_bible.mjs ${QUILLORA_BIBLE_WEB} ${QUILLORA_MOD2IMP}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/bible/make_web_bible.mjs ${QUILLORA_SWORD_WEB_CONF}
  COMMENT "World English Bible from sword-text-web"
  VERBATIM)
add_custom_target(bible_resources ALL DEPENDS ${QUILLORA_BIBLE_WEB})
