<?php
// The stand-in's backup address as a service that sends gzencode($sql) with
// "Content-Encoding: gzip": the dump's own gzip member, labelled as a coding
// of the reply and not compressed again.
$output_coding = 'gzip';
$output_label_only = true;
require __DIR__ . '/../db_zaloha.php';
