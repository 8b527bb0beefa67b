# Warnings for our own targets only; TagLib's headers come in as system headers.
function(sonomark_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wformat=2 -Wformat-security)
endfunction()
