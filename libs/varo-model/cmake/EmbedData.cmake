# kx_embed_documents(<target> <function> <file> [<function> <file> ...])
# Compiles each data file into <target> as a generated source that defines
# `std::string_view model::embedded::<function>()` over the file's bytes. The
# generator is a CMake script, so it runs on the build host in cross builds.
set(KX_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake)

function(kx_embed_documents target)
  set(args ${ARGN})
  list(LENGTH args n)
  math(EXPR odd "${n} % 2")
  if(odd)
    message(FATAL_ERROR "kx_embed_documents: pairs of <function> <file> expected")
  endif()
  while(args)
    list(POP_FRONT args fn file)
    get_filename_component(input ${file} ABSOLUTE)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${fn}.cpp)
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DNAME=${fn} -P ${KX_EMBED_SCRIPT}
      DEPENDS ${input} ${KX_EMBED_SCRIPT}
      COMMENT "Embedding ${file}"
      VERBATIM)
    target_sources(${target} PRIVATE ${output})
  endwhile()
endfunction()
