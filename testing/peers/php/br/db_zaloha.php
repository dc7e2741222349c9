<?php
// The stand-in's backup address with its reply in the content coding br.
$output_coding = 'br';
require __DIR__ . '/../db_zaloha.php';
