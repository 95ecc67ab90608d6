#!/usr/bin/env bash
# Runs winhttp_e2e.exe under wine against an https server on this (Linux)
# side: a certificate authority and server certificate made here with
# openssl, a key pair and signature made with minisign, the fake installer as
# the package. Usage: winhttp_e2e.sh WINE_RUN E2E_EXE FAKE_INSTALLER_EXE
set -euo pipefail
wine_run=$1 exe=$2 installer=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/kx-winhttp-e2e.XXXXXX")
server=""
cleanup() {
  [[ -n $server ]] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/pki" "$work/keys" "$work/www/app" "$work/download"

# Certificates for 127.0.0.1, valid for a day.
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=Korvanix test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -keyout "$work/pki/ca-key.pem" -out "$work/pki/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
  -keyout "$work/pki/server-key.pem" -out "$work/pki/server.csr" 2>/dev/null
printf 'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n' >"$work/pki/ext"
openssl x509 -req -in "$work/pki/server.csr" -CA "$work/pki/ca.pem" -CAkey "$work/pki/ca-key.pem" -CAcreateserial \
  -days 1 -extfile "$work/pki/ext" -out "$work/pki/server.pem" 2>/dev/null

# The package and its signature.
cp "$installer" "$work/www/setup.exe"
minisign -G -W -p "$work/keys/k.pub" -s "$work/keys/k.key" >/dev/null
minisign -S -s "$work/keys/k.key" -m "$work/www/setup.exe" -x "$work/keys/setup.minisig" \
  -t "timestamp:1772366400 file:setup.exe version:0.2.0" >/dev/null

# The server: python's http.server over TLS, its port written once it listens.
python3 - "$work/www" "$work/pki" "$work/port" <<'PY' &
import functools, http.server, os, ssl, sys
root, pki, port_file = sys.argv[1:4]
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=root)
handler.log_message = lambda *a: None
httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(os.path.join(pki, "server.pem"), os.path.join(pki, "server-key.pem"))
httpd.socket = ctx.wrap_socket(httpd.socket, server_side=True)
with open(port_file + ".tmp", "w") as f:
    f.write(str(httpd.server_address[1]))
os.rename(port_file + ".tmp", port_file)
httpd.serve_forever()
PY
server=$!
for _ in $(seq 1 600); do
  [[ -s $work/port ]] && break
  kill -0 "$server" 2>/dev/null || { echo "winhttp_e2e: the https server did not start" >&2; exit 1; }
  sleep 0.05
done
port=$(<"$work/port")

sig=$(base64 -w0 "$work/keys/setup.minisig")
# "localhost": wine's WinHTTP matches the host only against the certificate's DNS names.
printf '{"version":"0.2.0","notes":null,"date":"2026-03-01T12:00:00Z","packages":{"windows-x86_64":{"url":"https://localhost:%s/setup.exe","kind":"exe","signature":"%s"}}}' \
  "$port" "$sig" >"$work/www/app/latest.json"

export KX_E2E_URL="https://localhost:$port/app/latest.json"
export KX_E2E_KEY=$(base64 -w0 "$work/keys/k.pub")
export KX_E2E_CA="$work/pki/ca.pem"
export KX_E2E_DIR="$work/download"
export KX_E2E_SIZE=$(stat -c %s "$work/www/setup.exe")
"$wine_run" "$exe"
