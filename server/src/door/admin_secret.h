// What the side doors keep to check the administrator password: a digest of it, or the SCRAM
// verifier it was configured as; never the plain text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "crypto/libcrypto_digest.h"
#include "kiv_scram/scram_credentials.h"

namespace qorkiv {

class AdminSecret {
  public:
    // From the configured `security.admin_password`: a well-formed SCRAM verifier is kept as one,
    // an empty text admits nobody, anything else is a plain password.
    static AdminSecret from_configured(std::string_view configured);

    // True when `candidate` is the administrator password. Constant time in the candidate's
    // content; an empty password never matches, nor does the verifier text itself.
    bool matches(std::string_view candidate) const;

    // SHA1(SHA1(password)), the value mysql_native_password tokens are checked against; only
    // when the password is known in plain.
    const std::optional<std::string>& native_password_stage2() const { return stage2_; }

    bool empty() const { return kind_ == Kind::Empty; }
    bool is_verifier() const { return kind_ == Kind::Verifier; }

  private:
    enum class Kind : std::uint8_t { Empty, Plain, Verifier };
    Kind kind_ = Kind::Empty;
    std::string plain_digest_;  // SHA-256 of the plain password
    std::optional<ScramCredentials> verifier_;
    std::optional<std::string> stage2_;
};

}  // namespace qorkiv
