// The console's login page.
#include "studio/studio_page.h"

namespace qorkiv {

namespace {

// A complete document with its style and script inline, sent as it stands with no values filled
// in. signIn stops on an empty field, then posts the password as JSON to /api/login and goes to
// "/" only when the reply has ok set. The HTTP status is not looked at, because fetch resolves for
// error statuses too: a refusal sent as JSON shows its own error text, while a reply that is not
// JSON lands in catch as "Connection error". Messages are set through textContent, so markup in
// them is not interpreted. The finally step restores the button on every outcome, which allows
// another try.
constexpr std::string_view kLoginHtml = R"HTML(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>VELTRA DB -- Login</title>
<style>
body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;
font-family:system-ui,-apple-system,"Segoe UI",sans-serif;background:#0f172a;color:#0f172a}
.card{background:#fff;border-radius:12px;padding:32px 36px;width:340px;box-shadow:0 10px 40px rgba(0,0,0,.4)}
h1{margin:0 0 20px;font-size:24px;letter-spacing:.08em;text-align:center;color:#1e3a8a}
label{display:block;font-size:13px;font-weight:600;margin-bottom:6px}
input{width:100%;box-sizing:border-box;padding:10px;border:1px solid #cbd5e1;border-radius:6px;font-size:14px}
button{margin-top:16px;width:100%;padding:10px;border:0;border-radius:6px;background:#1e40af;color:#fff;
font-size:15px;cursor:pointer}
button:disabled{opacity:.7;cursor:default}
#error{min-height:20px;color:#b91c1c;font-size:13px;margin-bottom:8px}
.foot{margin-top:18px;font-size:12px;color:#64748b;text-align:center;line-height:1.5}
</style>
</head>
<body>
<div class="card">
<h1>VELTRA DB</h1>
<div id="error"></div>
<label for="password">Admin Password</label>
<input id="password" type="password" placeholder="Enter admin password" autofocus>
<button id="signin">Sign In</button>
<div class="foot">The admin password was shown when the server first started.<br>Set it as [security] admin_password in kivdb.conf.</div>
</div>
<script>
(function () {
  var field = document.getElementById('password');
  var button = document.getElementById('signin');
  var error = document.getElementById('error');
  function show(text) { error.textContent = text; }
  function signIn() {
    if (!field.value) { show('Enter a password'); return; }
    button.disabled = true;
    button.textContent = 'Signing in...';
    fetch('/api/login', {method: 'POST', headers: {'Content-Type': 'application/json'},
                         body: JSON.stringify({password: field.value})})
      .then(function (r) { return r.json(); })
      .then(function (reply) {
        if (reply && reply.ok) { window.location.href = '/'; return; }
        show((reply && reply.error) || 'Login failed');
      })
      .catch(function () { show('Connection error'); })
      .finally(function () { button.disabled = false; button.textContent = 'Sign In'; });
  }
  button.addEventListener('click', signIn);
  field.addEventListener('keydown', function (e) { if (e.key === 'Enter') signIn(); });
})();
</script>
</body>
</html>
)HTML";

}  // namespace

// The view points at static storage, so it stays valid for the whole run and the caller has
// nothing to free.
std::string_view studio_login_html() { return kLoginHtml; }

}  // namespace qorkiv
