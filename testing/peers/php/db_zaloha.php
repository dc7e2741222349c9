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
require_once __DIR__ . '/../php-lib/accounts.php';
require_once __DIR__ . '/../php-lib/output_coding.php';
start_output_coding();

$account = authenticated_account();
if ($account === null || $account['name'] !== BACKUP_OPERATOR) {
    refuse('backup refused for this account');
    return;
}
// Asked for as db_zaloha.php/size/N, it streams a dump of N MiB (1 to 512)
// as one gzip member made piece by piece, so a dump of hundreds of MiB
// needs no more memory than one MiB of it. X-Dump-Md5 is the dump's MD5.
if (preg_match('#^/size/([0-9]+)(/|$)#', $_SERVER['PATH_INFO'] ?? '', $m) && $m[1] >= 1 && $m[1] <= 512) {
    mt_srand(7);
    $block = '';
    for ($i = 0; strlen($block) < 1048576; $i++) {
        $block .= sprintf("INSERT INTO upominky VALUES (%d, 'u%d', '2024-%02d-%02d', 'Upom\xEDnka %08x');\n",
                          $i, mt_rand(0, 99999), 1 + $i % 12, 1 + $i % 28, mt_rand());
    }
    $block = substr($block, 0, 1048576);
    $blocks = (int)$m[1];
    $digest = hash_init('md5');
    for ($n = 0; $n < $blocks; $n++) {
        hash_update($digest, sprintf("-- %08d\n", $n) . $block);
    }
    header('Content-Type: application/gzip');
    header('X-Dump-Length: ' . ($blocks * (1048576 + 12)));
    header('X-Dump-Md5: ' . hash_final($digest));
    $deflate = deflate_init(ZLIB_ENCODING_GZIP, ['level' => 1]);
    for ($n = 0; $n < $blocks; $n++) {
        echo deflate_add($deflate, sprintf("-- %08d\n", $n) . $block, ZLIB_NO_FLUSH);
    }
    echo deflate_add($deflate, '', ZLIB_FINISH);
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
