# The release's public key for update announcements, checked for its form;
# a build that must hold one (the release preset) refuses to configure
# without it.

set(VANTOREL_UPDATE_PUBLIC_KEY "" CACHE STRING
    "The release's ECDSA P-256 public key (uncompressed point, 130 hex digits); update announcements must be signed with it. Empty: unsigned announcements are taken")
if(NOT VANTOREL_UPDATE_PUBLIC_KEY STREQUAL "" AND NOT VANTOREL_UPDATE_PUBLIC_KEY MATCHES "^04[0-9a-fA-F]+$")
  message(FATAL_ERROR "VANTOREL_UPDATE_PUBLIC_KEY must be 04 followed by 128 hexadecimal digits (tools/release writes it)")
endif()
string(LENGTH "${VANTOREL_UPDATE_PUBLIC_KEY}" update_key_length)
if(NOT update_key_length EQUAL 0 AND NOT update_key_length EQUAL 130)
  message(FATAL_ERROR "VANTOREL_UPDATE_PUBLIC_KEY must be 130 hexadecimal digits, not ${update_key_length}")
endif()

option(VANTOREL_REQUIRE_UPDATE_PUBLIC_KEY "Refuse to configure without VANTOREL_UPDATE_PUBLIC_KEY (release builds)" OFF)
if(VANTOREL_REQUIRE_UPDATE_PUBLIC_KEY AND update_key_length EQUAL 0)
  message(FATAL_ERROR "This build needs VANTOREL_UPDATE_PUBLIC_KEY: a client built without it runs whatever installer "
                      "a lobby announces. Build releases with tools/release --key KEY.pem, which sets it.")
endif()
