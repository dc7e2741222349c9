<?php
// Backup address of the stand-in reminder service: a gzip-compressed SQL dump
// for the backup operator only.
//
// Asked for as db_zaloha.php/chunked/... (a service address ending in
// "/db_zaloha.php/chunked"), it sends the dump in chunked transfer coding, in
// chunks of 1 to 97 bytes, flushing each. PHP's built-in server answers every
// request with "Connection: close" and never chunks by itself (not even for
// HTTP/1.1), so the script frames the chunks and sets the header; the server
// passes both through unchanged.
require __DIR__ . '/../php-lib/accounts.php';

$account = authenticated_account();
if ($account === null || $account['name'] !== BACKUP_OPERATOR) {
    refuse('backup refused for this account');
    return;
}
$sql = "-- Vellamont test database dump\n"
     . "CREATE TABLE upominky (id INTEGER PRIMARY KEY, ucet VARCHAR(40), den DATE, text VARCHAR(200));\n";
for ($i = 1; $i <= 500; $i++) {
    $sql .= sprintf("INSERT INTO upominky VALUES (%d, 'tester', '2024-%02d-%02d', 'Upom\xEDnka %d');\n",
                    $i, 1 + $i % 12, 1 + $i % 28, $i);
}
header('Content-Type: application/gzip');
header('X-Dump-Length: ' . strlen($sql));
header('X-Dump-Md5: ' . md5($sql));
$member = gzencode($sql, 9);
if (strpos($_SERVER['PATH_INFO'] ?? '', '/chunked') !== 0) {
    echo $member;
    return;
}
header('Transfer-Encoding: chunked');
for ($at = 0, $size = 1; $at < strlen($member); $at += $size, $size = $size % 97 + 1) {
    $piece = substr($member, $at, $size);
    printf("%x\r\n%s\r\n", strlen($piece), $piece);
    flush();
}
echo "0\r\n\r\n";
