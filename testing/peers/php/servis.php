<?php
// Poll address of the stand-in reminder service: the days until the account's
// next reminder, framed, with the reminder texts when zob is 1.
require_once __DIR__ . '/../php-lib/accounts.php';
require_once __DIR__ . '/../php-lib/output_coding.php';
start_output_coding();

$account = authenticated_account();
if ($account === null) {
    refuse('unknown account or wrong password');
    return;
}
if (!empty($account['stall'])) {
    $seconds = getenv('VELLAMONT_STALL_SECONDS');
    sleep(($seconds === false || $seconds === '') ? 5 : (int)$seconds);
}
header('Content-Type: text/html; charset=windows-1250');
$payload = $account['days'];
if (($_POST['zob'] ?? '0') === '1' && ($account['near'] !== '' || $account['next'] !== '' || $payload === '')) {
    $payload .= FIRST_TEXT_MARKER . $account['near'] . SECOND_TEXT_MARKER . $account['next'];
}
// Text around the frame is allowed; the client reads only the frame.
echo received_fields();
echo START_MARKER, $payload, END_MARKER, "\n";
