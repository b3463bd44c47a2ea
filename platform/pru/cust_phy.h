/* PHY access of the PRU support (host stand-in): the operations table a PHY
 * library fills for each recognised PHY, its command numbers, the library
 * registration and the register access the library calls. */
#ifndef CUST_PHY_H
#define CUST_PHY_H

#include <stdint.h>
#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum CUST_PHY_SPEED_DUPLEX_EConfig {
    CUST_PHY_SPEED_DUPLEX_eCONFIG_AUTONEG = 0,
    CUST_PHY_SPEED_DUPLEX_eCONFIG_10FD = 1,
    CUST_PHY_SPEED_DUPLEX_eCONFIG_100FD = 2,
    CUST_PHY_SPEED_DUPLEX_eCONFIG_1000FD = 3,
    CUST_PHY_SPEED_DUPLEX_eCONFIG_10HD = 4,
    CUST_PHY_SPEED_DUPLEX_eCONFIG_100HD = 5,
    CUST_PHY_SPEED_DUPLEX_eCONFIG_1000HD = 6,
    CUST_PHY_SPEED_DUPLEX_eCONFIG_INVALID = 7
} CUST_PHY_SPEED_DUPLEX_EConfig;

typedef enum CUST_PHY_ECommand {
    CUST_PHY_eCOMMAND_ENABLE_MII = 0,
    CUST_PHY_eCOMMAND_SOFT_RESTART = 1,
    CUST_PHY_eCOMMAND_ENABLE_AUTO_MDIX = 2,
    CUST_PHY_eCOMMAND_VERIFY_IDENTIFIER_REGISTER = 3,
    CUST_PHY_eCOMMAND_DISABLE_1000M_ADVERTISEMENT = 4,
    CUST_PHY_eCOMMAND_ENABLE_FAST_LINK_DOWN_DETECTION = 5,
    CUST_PHY_eCOMMAND_CONFIGURE_LED_SOURCE = 6,
    CUST_PHY_eCOMMAND_CONFIGURE_LED_BLINK_RATE = 7,
    CUST_PHY_eCOMMAND_ENABLE_EXTENDED_FD_ABILITY = 8,
    CUST_PHY_eCOMMAND_ENABLE_ODD_NIBBLE_DETECTION = 9,
    CUST_PHY_eCOMMAND_ENABLE_ENHANCED_IPG_DETECTION = 10,
    CUST_PHY_eCOMMAND_GET_LINK_STATUS = 11,
    CUST_PHY_eCOMMAND_GET_SPEED_AND_DUPLEX_CONFIG = 12,
    CUST_PHY_eCOMMAND_SET_SPEED_AND_DUPLEX_CONFIG = 13,
    CUST_PHY_eCOMMAND_ENABLE_LOW_LATENCY_10M_100M_RGMII = 14,
    CUST_PHY_eCOMMAND_SET_RX_HALF_FULL_THRESHOLD_RGMII = 15,
    CUST_PHY_eCOMMAND_SET_TX_HALF_FULL_THRESHOLD_RGMII = 16,
    CUST_PHY_eCOMMAND_GET_AUTONEG_COMPLETE_STATUS = 17,
    CUST_PHY_eCOMMAND_GET_LINK_PARTNER_AUTONEG_ABILITY = 18,
    CUST_PHY_eCOMMAND_ENABLE_IEEE_POWER_DOWN = 19,
    CUST_PHY_eCOMMAND_DISABLE_IEEE_POWER_DOWN = 20
} CUST_PHY_ECommand;

#define CUST_PHY_COMMAND_COUNT 21u

/* Every operation gets the library's context (pAppCtxt_p, as registered) and the
 * PRU support's context of the PHY (pStackCtxt_p) first. */
typedef void (*CUST_PHY_CBvoid_t)(void* pAppCtxt_p, void* pStackCtxt_p);
typedef bool (*CUST_PHY_CBbool_t)(void* pAppCtxt_p, void* pStackCtxt_p);
typedef void (*CUST_PHY_CBsetPowerMode_t)(void* pAppCtxt_p, void* pStackCtxt_p, bool powerDown_p);
typedef void (*CUST_PHY_CBsetLinkConfig_t)(void* pAppCtxt_p, void* pStackCtxt_p, bool autoNeg_p,
                                           uint16_t linkSpeed_p, bool fullDuplex_p, uint32_t* pResult_p);
typedef void (*CUST_PHY_CBsetMdixMode_t)(void* pAppCtxt_p, void* pStackCtxt_p, uint32_t mdixMode_p);
typedef uint32_t (*CUST_PHY_CBgetMdixMode_t)(void* pAppCtxt_p, void* pStackCtxt_p);
typedef void (*CUST_PHY_CBthreshold_t)(void* pAppCtxt_p, void* pStackCtxt_p, uint32_t threshold_p);
typedef void (*CUST_PHY_CBgetSpeedDuplex_t)(void* pAppCtxt_p, void* pStackCtxt_p, void* pData_p,
                                            uint32_t dataSize_p);
typedef uint32_t (*CUST_PHY_CBopen_t)(void* pAppCtxt_p, void* pStackCtxt_p, void* pParam_p);
typedef uint32_t (*CUST_PHY_CBcommand_t)(void* pAppCtxt_p, void* pStackCtxt_p, uint32_t command_p,
                                         void* pData_p, uint32_t dataSize_p);

/* The 28 operations, in this order. */
typedef struct CUST_PHY_SPhyDescriptor {
    CUST_PHY_CBvoid_t           softwareReset;
    CUST_PHY_CBvoid_t           softwareRestart;
    CUST_PHY_CBvoid_t           enableAutoMDIX;
    CUST_PHY_CBvoid_t           setMiiMode;
    CUST_PHY_CBsetPowerMode_t   setPowerMode;
    CUST_PHY_CBbool_t           getPowerMode;
    CUST_PHY_CBvoid_t           configMLED;
    CUST_PHY_CBvoid_t           enableExtFD;
    CUST_PHY_CBvoid_t           enableODDNibbleDet;
    CUST_PHY_CBvoid_t           enableRxErrIdle;
    CUST_PHY_CBvoid_t           configLed;
    CUST_PHY_CBvoid_t           configLedBlink;
    CUST_PHY_CBvoid_t           enableFastLinkDownDet;
    CUST_PHY_CBvoid_t           enableFastRXDVDet;
    CUST_PHY_CBvoid_t           configSwStrapDone;
    CUST_PHY_CBsetLinkConfig_t  setLinkConfig;
    CUST_PHY_CBbool_t           getAutoNegotiation;
    CUST_PHY_CBvoid_t           setAutoNegotiation;
    CUST_PHY_CBsetMdixMode_t    setMdixMode;
    CUST_PHY_CBgetMdixMode_t    getMdixMode;
    CUST_PHY_CBvoid_t           disable1GbAdver;
    CUST_PHY_CBvoid_t           rgmiiLowLatencyEnable;
    CUST_PHY_CBthreshold_t      rgmiiTxHalfFullThreshold;
    CUST_PHY_CBthreshold_t      rgmiiRxHalfFullThreshold;
    CUST_PHY_CBgetSpeedDuplex_t getSpeedDuplex;
    CUST_PHY_CBopen_t           openFxn;
    CUST_PHY_CBcommand_t        commandFxn;
    CUST_PHY_CBvoid_t           closeFxn;
} CUST_PHY_SPhyDescriptor;

#define CUST_PHY_DESCRIPTOR_SLOTS 28u

/* Detection hook of a PHY library: 0 when it recognises phyId_p (PHY identifier
 * register 2 in bits 31:16, register 3 in bits 15:0) and has filled the table. */
typedef int16_t (*CUST_PHY_CBextPhyLibDetect_t)(void* pPhyLibCtxt_p, uint32_t phyId_p,
                                                CUST_PHY_SPhyDescriptor* pPhyLibDesc_p);

/* The hook the PRU support calls for each PHY it probes; pCtxt_p comes back as pPhyLibCtxt_p
 * and as every operation's pAppCtxt_p. */
void CUST_PHY_CBregisterLibDetect(CUST_PHY_CBextPhyLibDetect_t cbFunc_p, void* pCtxt_p);

/* Register access for the PHY of pStackCtxt_p; numbers above 31 are extended registers
 * (indirect access through registers 13 and 14). Read: 0, or -1 with *pData_p untouched. */
int32_t  CUST_PHY_readReg(void* pStackCtxt_p, uint32_t regNum_p, uint16_t* pData_p);
int32_t  CUST_PHY_writeReg(void* pStackCtxt_p, uint32_t regNum_p, uint16_t value_p);
uint32_t CUST_PHY_getPhyAddr(void* pStackCtxt_p);
/* Starts the clock of the PRU support's MDIO block: 0, or -1. */
int32_t  CUST_PHY_open(void* pStackCtxt_p);

#ifdef __cplusplus
}
#endif
#endif
