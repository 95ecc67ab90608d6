# Copies the page's sources into its staging folder in the build tree (the
# staging folder keeps its own node_modules, so each build folder builds the
# page on its own). Folders are replaced whole, so a file removed from the
# sources does not linger in the stage.
#   -DSRC=<apps/tessarwind/web> -DDST=<build/<preset>/page>
foreach(dir src public test e2e bench plugins art)
  file(REMOVE_RECURSE ${DST}/${dir})
  if(EXISTS ${SRC}/${dir})
    file(COPY ${SRC}/${dir} DESTINATION ${DST})
  endif()
endforeach()
file(GLOB top LIST_DIRECTORIES false ${SRC}/*.ts ${SRC}/*.json ${SRC}/*.html ${SRC}/.npmrc)
foreach(f IN LISTS top)
  get_filename_component(name ${f} NAME)
  if(NOT name STREQUAL "package.json" AND NOT name STREQUAL "package-lock.json")
    file(COPY_FILE ${f} ${DST}/${name} ONLY_IF_DIFFERENT)
  endif()
endforeach()
