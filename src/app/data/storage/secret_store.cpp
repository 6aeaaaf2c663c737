/*
 * Implements the two SecretStore variants: one drives a QtKeychain read, write or delete job for
 * each call under its service name, and one keeps texts in a hash for the life of the object. Each
 * keychain call builds its job, hands it to runJob to start and await, then maps the job's error
 * code. EntryNotFound becomes none on read and is ignored on remove; any other error is thrown as
 * SecureStoreError through raise.
 */
#include "data/storage/secret_store.h"

#include <QCoroSignal>
#include <QMetaObject>
#include <qt6keychain/keychain.h>

#include <memory>

namespace talvora {

namespace {

// Starts the job from the event loop, once the coroutine already waits for `finished`:
// a job that fails at once (no backend) would otherwise finish before anyone listens.
QCoro::Task<> runJob(QKeychain::Job* job) {
    // The job belongs to the caller's unique_ptr, so auto-delete stays off; otherwise the job
    // could delete itself after finishing while the caller still reads its error and data.
    job->setAutoDelete(false);
    // With the fallback off, a missing or locked backend shows up as a job error that the callers
    // turn into SecureStoreError.
    job->setInsecureFallback(false);
    QMetaObject::invokeMethod(job, &QKeychain::Job::start, Qt::QueuedConnection);
    co_await qCoro(job, &QKeychain::Job::finished);
}

// Only the key, the backend's error text and its numeric code go into the message; the value is
// never passed here.
[[noreturn]] void raise(const char* action, const QString& key, const QKeychain::Job& job) {
    throw SecureStoreError(QStringLiteral("Secure credential store: could not %1 \"%2\": %3 (error %4)")
                               .arg(QLatin1String(action), key, job.errorString())
                               .arg(int(job.error()))
                               .toStdString());
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service)
    : m_service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(QString key) {
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(m_service);
    job->setKey(key);
    co_await runJob(job.get());
    // An absent entry is the ordinary empty answer, so it is tested before the general error check
    // and does not raise.
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        raise("read", key, *job);
    co_return job->textData();
}

QCoro::Task<> KeychainSecretStore::write(QString key, QString value) {
    auto job = std::make_unique<QKeychain::WritePasswordJob>(m_service);
    job->setKey(key);
    job->setTextData(value);
    co_await runJob(job.get());
    if (job->error() != QKeychain::NoError)
        raise("write", key, *job);
}

QCoro::Task<> KeychainSecretStore::remove(QString key) {
    auto job = std::make_unique<QKeychain::DeletePasswordJob>(m_service);
    job->setKey(key);
    co_await runJob(job.get());
    // EntryNotFound is let through so removing a key that was never written completes quietly.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        raise("remove", key, *job);
}

QCoro::Task<std::optional<QString>> MemorySecretStore::read(QString key) {
    // An absent key gives none, matching the keychain store's answer for a missing entry.
    const auto it = m_values.constFind(key);
    if (it == m_values.cend())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<> MemorySecretStore::write(QString key, QString value) {
    m_values.insert(key, value);
    co_return;
}

QCoro::Task<> MemorySecretStore::remove(QString key) {
    m_values.remove(key);
    co_return;
}

} // namespace talvora
