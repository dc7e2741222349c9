<?php
// Backup address of a second stand-in: the operator's account as it would be
// with an empty password. Posted with the digest of the empty password, the
// request goes on to the stand-in service as the operator's own (password
// "heslo", testing/peers/php-lib/accounts.php), so the dump is the same.
if (($_POST['nam'] ?? null) === 'admin' && ($_POST['pas'] ?? null) === md5('')) {
    $_POST['pas'] = md5('heslo');
}
require __DIR__ . '/../php/db_zaloha.php';
