# QX_SANITIZE=address builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# QX_SANITIZE=thread with ThreadSanitizer.
if(QX_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(QX_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT QX_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QX_SANITIZE must be empty, address or thread, not '${QX_SANITIZE}'")
endif()
