<?php
// Backup address of the stand-in reminder service: a gzip-compressed SQL dump
// for the backup operator only.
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
echo gzencode($sql, 9);
