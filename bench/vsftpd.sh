# Sourced by the benchmarks: starts vsftpd on a free loopback port for the
# local user ftptest with its root in $work/home, and stops it on exit.
# Sets: work, port, url (and fingerprint with BENCH_TLS=1).
work=$(mktemp -d /tmp/corvyne-bench-XXXXXX)
chmod 755 "$work"
mkdir -p "$work/home" "$work/empty" "$work/client"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat > "$work/vsftpd.conf" <<CONF
listen=YES
listen_address=127.0.0.1
listen_port=$port
background=NO
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
secure_chroot_dir=$work/empty
anonymous_enable=NO
local_enable=YES
local_root=$work/home
write_enable=YES
pam_service_name=vsftpd
pasv_enable=YES
pasv_min_port=45000
pasv_max_port=45999
CONF
# BENCH_TLS=1: TLS required for logins and data, with session reuse, and a
# certificate made here (its SHA-256 fingerprint in $fingerprint).
if [ "${BENCH_TLS:-0}" = 1 ]; then
  openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost \
    -addext subjectAltName=DNS:localhost,IP:127.0.0.1 \
    -keyout "$work/key.pem" -out "$work/cert.pem" >/dev/null 2>&1
  fingerprint=$(openssl x509 -in "$work/cert.pem" -noout -fingerprint -sha256 | cut -d= -f2)
  cat >> "$work/vsftpd.conf" <<CONF
ssl_enable=YES
rsa_cert_file=$work/cert.pem
rsa_private_key_file=$work/key.pem
ssl_ciphers=HIGH
require_ssl_reuse=YES
force_local_logins_ssl=YES
force_local_data_ssl=YES
CONF
fi
/usr/sbin/vsftpd "$work/vsftpd.conf" & server=$!
cleanup() { kill "$server" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
for _ in $(seq 250); do (exec 3<>/dev/tcp/127.0.0.1/"$port") 2>/dev/null && break; sleep 0.02; done
url=ftp://ftptest:ftppass@127.0.0.1:$port

# make_tree FILES: ten folders of FILES/10 files each, 1 KiB apiece, in $work/home/tree.
make_tree() {
  for d in $(seq 0 9); do
    mkdir -p "$work/home/tree/d$d"
    head -c 1024 /dev/urandom > "$work/one.bin"
    for f in $(seq 1 $(($1 / 10))); do cp "$work/one.bin" "$work/home/tree/d$d/f$f.bin"; done
  done
}
