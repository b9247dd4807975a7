# Sourced by the end-to-end scripts: helpers for waiting on logs and for asking the reference
# service (on the build's ports 8470/8471) what it holds.

# wait_for <file> <pattern> <seconds>: until the file has a line matching pattern; 1 on time-out.
wait_for() {
  local deadline=$((SECONDS + $3))
  until grep -q -- "$2" "$1" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

# api_token: an access token of our own for the account the service approves at once
# (--auto-approve), through the authorization-code flow with PKCE, as the app signs in.
api_token() {
  local verifier challenge location code
  verifier=$(head -c 48 /dev/urandom | base64 | tr '+/' '-_' | tr -d '=\n')
  challenge=$(printf %s "$verifier" | openssl dgst -sha256 -binary | base64 | tr '+/' '-_' | tr -d '=\n')
  location=$(curl -s -o /dev/null -w '%{redirect_url}' "http://127.0.0.1:8471/oauth/authorize?response_type=code&client_id=zilo-mail-desktop-0001&redirect_uri=http%3A%2F%2F127.0.0.1%3A53682%2Fcallback&scope=openid%20profile%20email&state=e2e&nonce=e2e&code_challenge=$challenge&code_challenge_method=S256")
  code=$(printf %s "$location" | sed -n 's/.*[?&]code=\([^&]*\).*/\1/p')
  curl -s -d grant_type=authorization_code --data-urlencode "code=$code" \
    --data-urlencode "redirect_uri=http://127.0.0.1:53682/callback" -d client_id=zilo-mail-desktop-0001 \
    --data-urlencode "code_verifier=$verifier" http://127.0.0.1:8471/oauth/token |
    sed -n 's/.*"access_token" *: *"\([^"]*\)".*/\1/p'
}
