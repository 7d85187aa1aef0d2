# Sourced by the benchmarks instead of vsftpd.sh (BENCH_SERVER=proftpd): the
# proftpd that scripts/install-deps.sh --test unpacks, without TLS, on a free
# loopback port for the user ftptest with its root in $work/home; it offers
# MLSD, so Corvyne lists with it. Stopped on exit.
# Sets: work, port, url.
server_dir=/opt/corvyne-test-servers/proftpd
[ -x "$server_dir/usr/sbin/proftpd" ] || { echo "run scripts/install-deps.sh --test first" >&2; exit 1; }
work=$(mktemp -d /tmp/corvyne-bench-XXXXXX)
chmod 755 "$work"
mkdir -p "$work/home" "$work/client"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
uid=$(id -u ftptest); gid=$(id -g ftptest)
echo "ftptest:$(openssl passwd -6 ftppass):$uid:$gid::$work/home:/bin/bash" > "$work/users.passwd"
chmod 600 "$work/users.passwd"
cat > "$work/proftpd.conf" <<CONF
ServerName "bench proftpd"
ServerType standalone
DefaultAddress 127.0.0.1
SocketBindTight on
Port $port
PassivePorts 46000 46999
UseIPv6 off
User nobody
Group nogroup
PidFile $work/proftpd.pid
ScoreboardFile $work/proftpd.scoreboard
DelayEngine off
SystemLog $work/proftpd.log
WtmpLog off
UseReverseDNS off
UseFtpUsers off
AuthPAM off
AuthOrder mod_auth_file.c
AuthUserFile $work/users.passwd
RequireValidShell off
CONF
echo "ModulePath $server_dir/usr/lib/proftpd" >> "$work/proftpd.conf"
"$server_dir/usr/sbin/proftpd" -n -c "$work/proftpd.conf" & server=$!
cleanup() { kill "$server" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
for _ in $(seq 250); do (exec 3<>/dev/tcp/127.0.0.1/"$port") 2>/dev/null && break; sleep 0.02; done
url=ftp://ftptest:ftppass@127.0.0.1:$port
